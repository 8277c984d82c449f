// A tiny module written by the tests themselves: four channels, a quiet
// square-wave note at the start of every order, with a fixed row length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// orders: patterns in the order list (each its own 64-row pattern);
// speed/tempo give the row length: speed * 2.5 / tempo seconds.
std::vector<unsigned char> makeTestModule(int orders, int speed, int tempo);
bool writeTestModule(const std::string& path, int orders, int speed, int tempo);

// The whole of a file (empty when it cannot be read).
std::vector<unsigned char> readWholeFile(const char* path);
// The first millisecond after the start of play at which the module plays
// each order up to lastOrder, rendered silently a millisecond at a time on a
// copy of its own. -1 for an order never reached.
std::vector<int64_t> orderStartsMs(const std::vector<unsigned char>& module, uint32_t lastOrder);

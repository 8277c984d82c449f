// A tiny module written by the tests themselves: four channels, a quiet
// square-wave note at the start of every order, with a fixed row length.
#pragma once

#include <string>
#include <vector>

// orders: patterns in the order list (each its own 64-row pattern);
// speed/tempo give the row length: speed * 2.5 / tempo seconds.
std::vector<unsigned char> makeTestModule(int orders, int speed, int tempo);
bool writeTestModule(const std::string& path, int orders, int speed, int tempo);

// The table of embedded resources, generated at configure time (see
// assets/CMakeLists.txt): sorted by id, ended by an entry with id -1.
#pragma once

struct ResourceEntry {
  int id;
  const unsigned char* begin;
  const unsigned char* end;
};

extern const ResourceEntry kalvaneResourceTable[];
extern const int kalvaneResourceCount;

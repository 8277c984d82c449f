/*
 * Finds an embedded resource's bytes and size by binary search over the id-sorted table. A miss
 * sets data to null and size to zero, then returns false.
 */
#include "assets/resources.h"

#include "assets/resource_table.h"

bool findResource(int id, Resource* out) {
  // The table is sorted by id.
  int lo = 0, hi = kalvaneResourceCount;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    const ResourceEntry& e = kalvaneResourceTable[mid];
    if (e.id == id) {
      out->data = e.begin;
      out->size = static_cast<size_t>(e.end - e.begin);
      return true;
    }
    if (e.id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  out->data = nullptr;
  out->size = 0;
  return false;
}

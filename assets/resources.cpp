#include "assets/resources.h"

bool findResource(int, Resource* out) {
  out->data = nullptr;
  out->size = 0;
  return false;
}

#include "VeskHelper/VeskHelper.h"

// tovu-vesk answers JSON requests, one per line, on standard input and output.
int main() { return tovu::vesk::VeskHelper::main(); }

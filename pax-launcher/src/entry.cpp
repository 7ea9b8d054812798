// Process entry of the product build.
#include "main.h"

int main(int argc, char** argv) { return pax::main(argc, argv); }

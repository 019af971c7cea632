// Process entry: hands the command line to the driver.
#include "dirvex.h"

int main(int argc, char **argv) { return dirvex_main(argc, argv); }

#include "lib.hpp"

int main(int argc, char** argv) { brevant::run(argc, argv); }

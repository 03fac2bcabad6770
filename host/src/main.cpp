#include "embedded_ui.hpp"
#include "lib.hpp"

int main(int argc, char** argv) { brevant::run(argc, argv, &brevant::embedded_ui_files); }

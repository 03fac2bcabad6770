/*
 * Forwards the command line and the address of embedded_ui_files to brevant::run.
 */
#include "app/startup.hpp"
#include "shell/embedded_ui.hpp"

int main(int argc, char** argv) {
    brevant::run(argc, argv, &brevant::embedded_ui_files);
}

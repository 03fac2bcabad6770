// The engine `Brevant`: the local server of the desktop edition (and of the plain web setup).
#include <string_view>
#include <vector>

#include "contract/startup.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return brevant::engine::run_engine(args);
}

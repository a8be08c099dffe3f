#include "shell/process_arguments.hpp"

namespace shell {

// POSIX hands the program its arguments as bytes; they are kept as they are.
std::vector<std::string> process_arguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

}  // namespace shell

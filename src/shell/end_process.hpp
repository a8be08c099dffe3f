#pragma once
// The designed ends of the process: Quit, a second launch that handed over, the loop's end.
#include <cstdio>
#include <cstdlib>

namespace shell {

// Flushes what the C library buffered and ends the process at once with this code. No static
// destructors run: the engine's processes follow ours, and nothing else needs tearing down.
[[noreturn]] inline void end_process(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace shell

// An empty program linked against the same libraries as the program: its exec-to-exit time is
// what loading them costs, the floor of any launch that links them. It ends the way a second
// launch does, without exit handlers.
#include <unistd.h>

int main()
{
    _exit(0);
}

// Stands where the engine stands for the tests of its record: runs, whatever
// its arguments, until it is killed.
#include <unistd.h>

int main() {
    for (;;) ::pause();
}

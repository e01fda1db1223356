// Prints its environment, one variable a line, for the tests of the child-process helper.
#include <cstdio>

extern char** environ;

int main()
{
    for (char** e = environ; *e; ++e) std::printf("%s\n", *e);
    return 0;
}

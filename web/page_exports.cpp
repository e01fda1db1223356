// What the page asks of the program itself, so that it names things by the program's own rules
// instead of copies of them in JavaScript.
#include "demo/track_credits.h"

#include <algorithm>
#include <string>

// The credits line beside a track named utf8Name (the number of its place in the visitor's list
// where nothing of the name can be drawn), into `into`: at most capacity UTF-16 units with the
// closing zero. The units written, without the zero.
extern "C" int vx_track_credits(const char* utf8Name, int number, char16_t* into, int capacity)
{
    if (capacity < 1) return 0;
    const std::u16string line = TrackCredits(utf8Name, number);
    const std::size_t units = std::min(line.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(line.begin(), units, into);
    into[units] = u'\0';
    return static_cast<int>(units);
}

/*
 * Replaces separators in a copy, so the length stays the same.
 */
#include "platform/paths.h"

#include <algorithm>

std::string NativePath(std::string_view path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

#pragma once
// A shared library loaded at run time, so that a program links to no sound server's client and
// starts where there is none; SDL loads its own sound back-ends the same way.

#include <string>

class TDynamicLibrary {
public:
    // Tries the names in turn; Loaded() tells whether one was found.
    explicit TDynamicLibrary(std::initializer_list<const char*> names);
    ~TDynamicLibrary();
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    bool Loaded() const { return handle != nullptr; }
    // Sets function to the symbol; false, and Loaded() from then on false too, when it is missing.
    template <class TFunction>
    bool Bind(TFunction*& function, const char* symbol)
    {
        function = reinterpret_cast<TFunction*>(Find(symbol));
        return function != nullptr;
    }

private:
    void* Find(const char* symbol);

    void* handle = nullptr;
};

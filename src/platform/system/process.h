#pragma once
// The settings of the whole process that each program makes first thing in main.

// Keeps the memory that a software renderer frees after each frame in the heap instead of handing
// it back to the system, where the C library gives it back by itself (glibc).
void SetUpProcess();

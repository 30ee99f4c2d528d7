// Paths and searches in text. Either slash separates folders; paths are joined with '/'.
#pragma once

#include <windows.h>

BOOL PathRemoveFileSpecA(char* path);
char* PathCombineA(char* path, const char* folder, const char* file);
char* PathFindFileNameA(const char* path);
char* StrStrIA(const char* text, const char* part);

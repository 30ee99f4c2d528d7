// Text in the ANSI code page, which is ASCII here.
#pragma once

int _mbsicmp(const unsigned char* a, const unsigned char* b);

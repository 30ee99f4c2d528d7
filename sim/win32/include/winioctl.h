// On Windows, what the codes of DeviceIoControl are made from. Here they are plain numbers.
#pragma once

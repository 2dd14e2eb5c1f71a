// Stream request layer: batches of disc requests handed to the disc threads.
#pragma once

// Creates the request layer with `requests` requests per batch; 0 on success, -1 when out of memory.
int streamCreateEx(int requests, int sectors, int useCDROM, int arg);

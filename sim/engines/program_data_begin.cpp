// The start of the program's data in a build that links the program in
// (native_engine_static.cpp): linked just before the program's objects.
// Each marker is a byte of its own kind of data: initialised, and zeroed.
extern "C" {
char zorpaProgramDataBegin[1] = {1};
char zorpaProgramBssBegin[1];
}

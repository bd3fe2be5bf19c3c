// The end of the program's data in a build that links the program in
// (native_engine_static.cpp): linked just after the program's objects.
extern "C" {
char zorpaProgramDataEnd[1] = {1};
char zorpaProgramBssEnd[1];
}

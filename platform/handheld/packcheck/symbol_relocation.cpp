// A pointer to a symbol defined nowhere, in an image linked as if a dynamic
// linker would supply the symbol later (CMakeLists.txt links it with
// --export-dynamic and unresolved symbols allowed): the linker leaves a
// symbolic relocation that the start-up code does not apply, so the packer
// must refuse the image.
extern int missingValue;

int* missingPointer = &missingValue;

int main(int, char**) {
    return *missingPointer;
}

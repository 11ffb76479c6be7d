// A library of the right name that lacks the export.
extern "C" __attribute__((visibility("default"))) int pac_something_else()
{
    return 0;
}

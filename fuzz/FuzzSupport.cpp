// Linked into every fuzz target.

// The font library loses a few blocks of its configuration once, when the application object
// starts the font system (before the first input). The leak check that libFuzzer makes after an
// input that kept memory (a buffer grown to a new size) looks at the whole heap and would take
// those blocks for that input's leak: they are not the program's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

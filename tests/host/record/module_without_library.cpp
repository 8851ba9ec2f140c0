// A recording module as a system without one of its libraries meets it: it needs a library that
// is not on the system (absent_library.cpp, built where the dynamic loader does not look).
int absentLibraryFunction();

extern "C" int mode13VideoWriterModule() {
  return absentLibraryFunction();
}

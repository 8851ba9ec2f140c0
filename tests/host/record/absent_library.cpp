// The library that module_without_library.cpp needs and the system lacks.
int absentLibraryFunction() {
  return 13;
}

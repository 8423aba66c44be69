// The target that precompiles the headers every test reuses (CMakeLists.txt
// here); it has no code of its own.

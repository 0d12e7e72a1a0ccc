// The owner of the precompiled GoogleTest header that the test programs share (see
// tests/CMakeLists.txt); it has no code of its own.

/*
 * Hands over to run(), which ends the process itself through _Exit.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) { return quor::lib::run(argc, argv); }

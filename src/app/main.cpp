/*
 * Hands the process arguments to runVantrel and returns its result as the exit code.
 */
#include "app/shell/VantrelApplication.h"

int main(int argc, char** argv) { return vantrel::runVantrel(argc, argv); }

/*
 * Hands the arguments after the program name to the program entry.
 */
#include <string>
#include <vector>

#include "service/UService.h"

int main(int argc, char** argv) { return qta::ServiceProgramMain(std::vector<std::string>(argv + 1, argv + argc)); }

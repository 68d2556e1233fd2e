// qlkp: a full-screen phone book for the terminal.
#include "app/application.h"

int main(int argc, char** argv) { return qlkp::app::run_application(argc, argv); }

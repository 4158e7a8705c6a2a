// The program's entry: the suite's start-up runner with this application.
#include "app/app_main.hpp"
#include "qv/module/runner.hpp"

int main(int argc, char** argv) { qv::module::run_module(qv::muster::kAppInfo, qv::muster::app_main, argc, argv); }

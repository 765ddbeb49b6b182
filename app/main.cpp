#include "app/run_driver.h"
#include "fileio/report.h"

int main(int argc, char** argv) {
  // Before anything else: no file of the run may take the place of a closed standard stream, and the
  // console events must be handled from the start.
  tweenfab::fileio::prepareProcess();
  tweenfab::app::runDriver(argc, argv);
}

#include "app/run_driver.h"
#include "fileio/report.h"

int main(int argc, char** argv) {
  // The interrupt handling must be in place before any other thread exists and before the run.
  tweenfab::fileio::installInterruptHandling();
  tweenfab::app::runDriver(argc, argv);
}

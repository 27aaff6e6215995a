// Exports nothing that the driver looks for.
extern "C" __attribute__((visibility("default"))) int KwoStandInBare() {
    return 0;
}

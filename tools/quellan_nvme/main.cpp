// Firmware update tool. Until the update itself is implemented it only
// names its command line and reports failure, so a caller never mistakes
// it for a successful update.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::fputs("usage: quellan_nvme --updatewexo \\\\.\\PHYSICALDRIVE<n> fw=<image> output=\"<result file>\"\n",
               stdout);
    return 1;
}

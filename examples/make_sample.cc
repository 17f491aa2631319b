// Writes the sample document as a compound file: make_sample OUTPUT.sdc
#include "sample_document.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sample OUTPUT.sdc\n";
        return 1;
    }
    std::string error;
    if (!sdchost::WriteCompoundFile(argv[1], sdcsample::StreamsOf(sdcsample::SampleDocument()), error)) {
        std::cerr << "make_sample: " << argv[1] << ": " << error << '\n';
        return 2;
    }
    return 0;
}

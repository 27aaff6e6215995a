// Assembles Direct3D shader assembly into a container, or with --tokens into the bare token stream.

#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/dxbc/assembler.h"
#include "tools/dxbc/container.h"

int main(int argc, char** argv) try {
    using namespace yub::dxbc;
    bool bareTokens = argc > 1 && argv[1] == std::string_view("--tokens");
    // The flag counts as 0 or 1, so argc must be 3 or 4, and source and output are the last two
    // arguments either way.
    if (argc != 3 + bareTokens) {
        std::cerr << "usage: dxbcasm [--tokens] SOURCE OUTPUT\n";
        return 2;
    }
    std::ifstream source(argv[argc - 2]);
    if (!source) {
        throw Error(std::string("cannot read ") + argv[argc - 2]);
    }
    Container container = MakeContainer(ParseAssembly(std::string(std::istreambuf_iterator(source), {})));
    std::vector<std::byte> wrapped = WriteContainer(container);
    // Only a view: `container` and `wrapped` must both outlive the write.
    std::span<const std::byte> bytes = bareTokens ? std::as_bytes(std::span(container.tokens)) : wrapped;
    // Flushing here brings a late write failure into the test; the temporary stream's destructor
    // would drop it.
    if (!std::ofstream(argv[argc - 1], std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()), bytes.size())
             .flush()) {
        throw Error(std::string("cannot write ") + argv[argc - 1]);
    }
    return 0;
} catch (const yub::dxbc::Error& error) {
    std::cerr << "dxbcasm: " << error.what() << '\n';
    return 1;
}

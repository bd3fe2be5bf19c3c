// Its facts are in docs/nowhere.md, and the README.md.

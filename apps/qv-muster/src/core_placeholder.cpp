// Keeps the core library non-empty; removed once search sources exist.

file(REMOVE_RECURSE
  "libteskcore.a"
)

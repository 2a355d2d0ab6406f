# The package's version: that of the library it is written for (a test
# checks the two agree).
__version__ = "1.0.0"

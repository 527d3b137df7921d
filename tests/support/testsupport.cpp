// Shared helpers of the test executables live beside this file.
namespace pelorintest { void anchorSupportLibrary() {} }

// Placeholder so the host library has a source until the host lands.
namespace host {}

// The browser build of Node's stream module; only handed on to a package that asks for it.
declare module 'readable-stream';

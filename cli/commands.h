// The commands of brellon-cli; each takes the arguments after its name and returns the exit status.
#ifndef BRELLON_CLI_COMMANDS_H
#define BRELLON_CLI_COMMANDS_H

int InfoCommand(int argc, char** argv);
int RenderCommand(int argc, char** argv);
int PlayCommand(int argc, char** argv);
int ListCommand(int argc, char** argv);

#endif

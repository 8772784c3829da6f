// PROVISIONAL: the runner is being built; this file goes when its first source lands.

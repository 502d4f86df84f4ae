export declare function userFolderName(userId: string): string;
export declare function userDir(workspace: string, userId: string): string;
export declare function currentUserId(workspace: string): string | null;
